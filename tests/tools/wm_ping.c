/* Measures whether a window's program is answering its event loop: sends _NET_WM_PING every
 * INTERVAL ms for DURATION ms, as a window manager does to find hung programs, and prints how many
 * pings were answered and the longest wait for an answer, as JSON. */
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: tsl-wm-ping WINDOW-ID DURATION-MS INTERVAL-MS\n");
    return 2;
  }
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[1], NULL, 0);
  double duration = atof(argv[2]), interval = atof(argv[3]);
  Window root = DefaultRootWindow(dpy);
  Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  /* The answer goes to the root window, as a window manager expects it. */
  XSelectInput(dpy, root, SubstructureNotifyMask);

  double start = now_ms(), sent_at = -1, longest = 0;
  long serial = 0, answered = 0, sent = 0;
  while (now_ms() - start < duration || sent_at >= 0) {
    double t = now_ms();
    if (sent_at < 0 && t - start < duration) {
      XEvent ev = {0};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)ping;
      ev.xclient.data.l[1] = ++serial;
      ev.xclient.data.l[2] = (long)w;
      XSendEvent(dpy, w, False, NoEventMask, &ev);
      XFlush(dpy);
      sent_at = t;
      sent++;
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == ping && ev.xclient.data.l[1] == serial &&
          sent_at >= 0) {
        double wait = now_ms() - sent_at;
        if (wait > longest) longest = wait;
        answered++;
        sent_at = -1;
      }
    }
    if (sent_at >= 0 && now_ms() - sent_at > 30000) break; /* no answer for this long: hung */
    struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, sent_at >= 0 ? 5 : (int)interval);
  }
  printf("{\"sent\":%ld,\"answered\":%ld,\"longest\":%.1f}\n", sent, answered, sent_at >= 0 ? now_ms() - sent_at : longest);
  XCloseDisplay(dpy);
  return 0;
}
