// Owners for GLib objects held beyond one scope (locals use g_autoptr).
#pragma once

#include <glib-object.h>

#include <memory>

namespace tessaline {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes a new reference to an object whose reference the caller does not own.
template <class T>
GObjectPtr<T> ref_object(T* p) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref(p)));
}

}  // namespace tessaline
