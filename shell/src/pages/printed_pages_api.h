/* Between the program and the module that draws the engine's printed pages again (poppler, with all
 * it brings, loaded only when something is printed): the one entry point the module exports gives
 * this table. A change of it is a change of TSL_PRINTED_PAGES_ENTRY's name. */
#pragma once

#include <cairo.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TSL_PRINTED_PAGES_ENTRY "tsl_printed_pages_v1"

typedef struct TslPages TslPages;

typedef struct {
  /* Reads a PDF from `length` bytes (copied); NULL with `*error` set (free with g_free) when it cannot. */
  TslPages* (*open)(const char* bytes, size_t length, char** error);
  int (*count)(const TslPages* pages);
  void (*size)(const TslPages* pages, int index, double* width, double* height);
  /* Draws page `index` (from 0) as printed onto `cr`, one unit a point, its top left at the origin. */
  void (*render)(const TslPages* pages, int index, cairo_t* cr);
  void (*close)(TslPages* pages);
} TslPrintedPagesApi;

typedef const TslPrintedPagesApi* (*TslPrintedPagesEntry)(void);

#ifdef __cplusplus
}
#endif
