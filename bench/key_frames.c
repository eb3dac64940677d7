// Types keys into a window with XTest and times what the X server then sees drawn in an area of
// that window (Damage), key by key, until the area has been still for a while: the keystroke as
// the person at the screen sees it, measured alike in the program and in the bare window.
//
//   quillory_key_frames WINDOW X Y WIDTH HEIGHT KEY...
//
// KEY is a keysym name ("a", "BackSpace"). One line per key on standard output:
//   KEY FIRST LAST FRAMES
// FIRST and LAST are the milliseconds from the key's press to the first and the last drawing in
// the area, FRAMES the drawings (damage closer together than FRAME_GAP_MS counts as one); a key
// after which nothing was drawn gives "-1 -1 0".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

// The area counts as still after this long without a drawing in it.
#define STILL_MS 500.0
// How long a key may take to draw anything at all.
#define FIRST_DRAWING_MS 10000.0
// A frame's drawing reaches the server as several damage events, these close together.
#define FRAME_GAP_MS 4.0

static double now_ms(void) {
  struct timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return (double)time.tv_sec * 1e3 + (double)time.tv_nsec / 1e6;
}

struct Area {
  int x, y, width, height;
};

static int touches(const struct Area* area, const XRectangle* drawn) {
  return drawn->x < area->x + area->width && drawn->x + drawn->width > area->x &&
         drawn->y < area->y + area->height && drawn->y + drawn->height > area->y;
}

// The drawings in the area after one key: times in ms of the monotonic clock, -1 for none yet.
struct Drawings {
  double first, last;
  int frames;
};

// Handles the events that have arrived and notes the drawings in the area.
static void read_events(Display* display, int damage_event, const struct Area* area,
                        struct Drawings* drawings) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != damage_event + XDamageNotify ||
        !touches(area, &((XDamageNotifyEvent*)&event)->area)) {
      continue;
    }
    const double time = now_ms();
    if (drawings->first < 0) {
      drawings->first = time;
    }
    if (drawings->last < 0 || time - drawings->last >= FRAME_GAP_MS) {
      ++drawings->frames;
    }
    drawings->last = time;
  }
}

// Waits for events at most this long.
static void wait_for_events(Display* display, double ms) {
  if (XPending(display) > 0) {
    return;
  }
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, (int)(ms + 1));
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: %s WINDOW X Y WIDTH HEIGHT KEY...\n", argv[0]);
    return 2;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const struct Area area = {atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5])};
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int damage_event = 0;
  int damage_error = 0;
  int test_event = 0;
  int test_error = 0;
  int major = 0;
  int minor = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error) ||
      !XTestQueryExtension(display, &test_event, &test_error, &major, &minor)) {
    fprintf(stderr, "the X server offers no DAMAGE or no XTEST extension\n");
    return 1;
  }
  const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);

  for (int index = 6; index < argc; ++index) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[index]));
    if (code == 0) {
      fprintf(stderr, "no key gives %s\n", argv[index]);
      return 1;
    }
    // What was drawn before the key is not the key's.
    XSync(display, False);
    struct Drawings before = {-1, -1, 0};
    read_events(display, damage_event, &area, &before);

    struct Drawings drawings = {-1, -1, 0};
    const double start = now_ms();
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
    for (;;) {
      const double left = drawings.last < 0 ? start + FIRST_DRAWING_MS - now_ms()
                                            : drawings.last + STILL_MS - now_ms();
      if (left <= 0) {
        break;
      }
      wait_for_events(display, left);
      read_events(display, damage_event, &area, &drawings);
    }
    if (drawings.first < 0) {
      printf("%s -1 -1 0\n", argv[index]);
    } else {
      printf("%s %.2f %.2f %d\n", argv[index], drawings.first - start, drawings.last - start,
             drawings.frames);
    }
    fflush(stdout);
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
