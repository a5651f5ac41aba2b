/* Waits until every given screen pixel has its given colour, then exits 0 (1 after 20 s).
 * Usage: tsl-wait-paint X Y RRGGBB [X Y RRGGBB ...]   (root window coordinates) */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int matches(Display *dpy, Window root, int x, int y, unsigned long want) {
  XImage *img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
  XDestroyImage(img);
  return p == want;
}

int main(int argc, char **argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    fprintf(stderr, "usage: tsl-wait-paint X Y RRGGBB [...]\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) return 2;
  Window root = DefaultRootWindow(dpy);
  const struct timespec pause = {0, 5 * 1000 * 1000};
  for (int tries = 0; tries < 4000; tries++) {
    int all = 1;
    for (int i = 1; i + 2 < argc && all; i += 3) {
      all = matches(dpy, root, atoi(argv[i]), atoi(argv[i + 1]), strtoul(argv[i + 2], NULL, 16));
    }
    if (all) return 0;
    nanosleep(&pause, NULL);
  }
  return 1;
}
