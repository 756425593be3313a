// Times a program from its start to its first window mapped on an X display, seen from
// outside through Xlib: the display's root window reports every top-level window that is
// mapped, and the first that is not a menu or a tool tip (override-redirect) ends the
// timing. The program is then ended. Prints the milliseconds.
//
//   x11_map_probe PROGRAM [ARGUMENTS...]     (DISPLAY names the display)

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: x11_map_probe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_map_probe: cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "x11_map_probe: cannot start %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }

    const int connection = ConnectionNumber(display);
    bool mapped = false;
    int status = 0;
    while (!mapped) {
        while (!mapped && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                mapped = true;
        }
        if (mapped)
            break;
        // The program ended without a window: nothing to time.
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "x11_map_probe: %s ended without a window\n", argv[1]);
            return 1;
        }
        pollfd wait { connection, POLLIN, 0 };
        poll(&wait, 1, 50);
    }
    const double elapsed
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
    XCloseDisplay(display);
    std::printf("%.1f\n", elapsed);
    return 0;
}
