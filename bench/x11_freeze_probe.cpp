// Measures, from outside, how long a program's window stops answering while it carries out
// actions typed on the keyboard. The program is started on the X display, its first
// top-level window is waited for and given the keyboard; then each action's keys are sent
// through XTEST (to the newest window, so that a question's keys reach it), and every 20 ms
// a probe follows: a key that does nothing (Shift_R) and the window manager's ping
// (_NET_WM_PING), which the program's GUI thread answers once it has handled
// everything sent before. The longest wait for an answer is the action's longest freeze.
//
//   x11_freeze_probe [--settle MS] STEP... -- PROGRAM [ARGUMENTS...]
//
// A STEP is "--step NAME KEYS MS": KEYS (such as "ctrl+a", "Delete", "alt+f", "Return";
// several separated by commas) are sent, then the window is probed for MS milliseconds.
// Steps of the same NAME make one action. "--quit NAME KEYS" (last) sends KEYS and waits
// for the program to end. Prints "NAME LONGEST_FREEZE_MS" for each action; for the quit,
// "NAME GONE_MS END_MS": the milliseconds from its keys to the program's first window
// going off the screen, and to the program's end. A program still running after the last
// step is killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Step
{
    std::string name;
    std::string keys;
    int ms = 0;
    bool quit = false;
};

class Probe
{
public:
    Probe(Display *display, pid_t child) : m_display(display), m_child(child)
    {
        m_root = DefaultRootWindow(display);
        m_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(display, "_NET_WM_PING", False);
        m_probeKey = XKeysymToKeycode(display, XK_Shift_R);
    }

    // The first top-level window the program maps; false when it ended first.
    bool waitForWindow()
    {
        while (!m_window) {
            if (!pump(50))
                return false;
        }
        return true;
    }

    // The keyboard to the newest window still shown: a question over the main window
    // takes the keys meant for it.
    // (Only when that window changed: an open menu keeps the keyboard.)
    void focus()
    {
        const Window newest = m_shown.empty() ? m_window : m_shown.back();
        if (newest == m_focused)
            return;
        m_focused = newest;
        XSetInputFocus(m_display, newest, RevertToParent, CurrentTime);
        XFlush(m_display);
    }

    // Probes for `ms`, then until every probe is answered; the longest wait.
    double probeFor(int ms)
    {
        const Clock::time_point start = Clock::now();
        Clock::time_point nextProbe = start;
        double longest = 0;
        while (msSince(start) < ms || !m_sent.empty()) {
            if (Clock::now() >= nextProbe) {
                sendProbe();
                nextProbe += std::chrono::milliseconds(20);
            }
            if (!pump(5))
                break;
            for (const auto &[id, sent] : m_sent)
                longest = std::max(longest, msSince(sent));
            longest = std::max(longest, m_longestAnswered);
            if (msSince(start) > ms + 60000)
                break;
        }
        const double result = std::max(longest, m_longestAnswered);
        m_longestAnswered = 0;
        return result;
    }

    void sendKeys(const std::string &keys)
    {
        size_t from = 0;
        while (from <= keys.size()) {
            const size_t comma = keys.find(',', from);
            const std::string combo
                = keys.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            std::vector<KeyCode> codes;
            size_t part = 0;
            while (part <= combo.size()) {
                const size_t plus = combo.find('+', part);
                std::string name = combo.substr(
                    part, plus == std::string::npos ? std::string::npos : plus - part);
                if (name == "ctrl")
                    name = "Control_L";
                else if (name == "alt")
                    name = "Alt_L";
                else if (name == "shift")
                    name = "Shift_L";
                const KeySym sym = XStringToKeysym(name.c_str());
                const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
                if (code == 0)
                    std::fprintf(stderr, "x11_freeze_probe: no key \"%s\"\n", name.c_str());
                else
                    codes.push_back(code);
                if (plus == std::string::npos)
                    break;
                part = plus + 1;
            }
            for (KeyCode code : codes)
                XTestFakeKeyEvent(m_display, code, True, CurrentTime);
            for (auto it = codes.rbegin(); it != codes.rend(); ++it)
                XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
            XFlush(m_display);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }

    // Waits for the program to end; false after `ms`.
    bool waitForEnd(int ms)
    {
        // pump() reaps the program when it sees it end.
        const Clock::time_point start = Clock::now();
        while (msSince(start) < ms) {
            if (!pump(2))
                return true;
        }
        return false;
    }

    bool ended() const { return m_ended; }
    // When the first window was unmapped or destroyed; the epoch while it is shown.
    Clock::time_point windowGoneAt() const { return m_windowGoneAt; }

private:
    void sendProbe()
    {
        if (m_probeKey) {
            XTestFakeKeyEvent(m_display, m_probeKey, True, CurrentTime);
            XTestFakeKeyEvent(m_display, m_probeKey, False, CurrentTime);
        }
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(m_ping);
        event.xclient.data.l[1] = long(++m_lastId);
        event.xclient.data.l[2] = long(m_window);
        XSendEvent(m_display, m_window, False, NoEventMask, &event);
        XFlush(m_display);
        m_sent[m_lastId] = Clock::now();
    }

    // Handles what arrived within `ms`; false once the program ended.
    bool pump(int ms)
    {
        if (XPending(m_display) == 0) {
            pollfd wait { ConnectionNumber(m_display), POLLIN, 0 };
            poll(&wait, 1, ms);
        }
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                if (!m_window)
                    m_window = event.xmap.window;
                m_shown.push_back(event.xmap.window);
            }
            if (event.type == UnmapNotify || event.type == DestroyNotify) {
                const Window gone
                    = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
                m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), gone), m_shown.end());
                if (gone == m_window && m_windowGoneAt == Clock::time_point())
                    m_windowGoneAt = Clock::now();
            }
            if (event.type == ClientMessage && event.xclient.message_type == m_protocols
                && Atom(event.xclient.data.l[0]) == m_ping) {
                const auto sent = m_sent.find(static_cast<unsigned long>(event.xclient.data.l[1]));
                if (sent != m_sent.end()) {
                    m_longestAnswered = std::max(m_longestAnswered, msSince(sent->second));
                    m_sent.erase(sent);
                }
            }
        }
        int status = 0;
        if (!m_ended && waitpid(m_child, &status, WNOHANG) == m_child)
            m_ended = true;
        return !m_ended;
    }

    Display *m_display;
    pid_t m_child;
    Window m_root = 0;
    Window m_window = 0;
    std::vector<Window> m_shown;
    Window m_focused = 0;
    Atom m_protocols = 0;
    Atom m_ping = 0;
    KeyCode m_probeKey = 0;
    unsigned long m_lastId = 0;
    std::map<unsigned long, Clock::time_point> m_sent;
    double m_longestAnswered = 0;
    bool m_ended = false;
    Clock::time_point m_windowGoneAt;
};

// A probe sent to a window that went away meanwhile (the program quitting) is no fault.
int ignoreGoneWindow(Display *, XErrorEvent *)
{
    return 0;
}

int usage()
{
    std::fprintf(stderr,
        "usage: x11_freeze_probe [--settle MS] [--step NAME KEYS MS]... [--quit NAME KEYS] "
        "-- PROGRAM [ARGUMENTS...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Step> steps;
    int settle = 1000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc) {
            settle = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--step") == 0 && i + 3 < argc) {
            steps.push_back({ argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]), false });
            i += 3;
        } else if (std::strcmp(argv[i], "--quit") == 0 && i + 2 < argc) {
            steps.push_back({ argv[i + 1], argv[i + 2], 0, true });
            i += 2;
        } else {
            return usage();
        }
    }
    if (i + 1 >= argc)
        return usage();
    char **program = argv + i + 1;

    Display *display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "x11_freeze_probe: no display with the XTEST extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreGoneWindow);
    // The pings come back to the root window, sent to those watching its structure.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask | StructureNotifyMask);
    XSync(display, False);

    pid_t child = 0;
    if (posix_spawnp(&child, program[0], nullptr, nullptr, program, environ) != 0) {
        std::fprintf(stderr, "x11_freeze_probe: cannot start %s\n", program[0]);
        return 2;
    }
    Probe probe(display, child);
    if (!probe.waitForWindow()) {
        std::fprintf(stderr, "x11_freeze_probe: %s ended without a window\n", program[0]);
        return 1;
    }
    probe.focus();
    probe.probeFor(settle);

    std::vector<std::string> order;
    std::map<std::string, double> longest;
    std::map<std::string, double> gone; // the quit's window off the screen
    int status = 0;
    for (const Step &step : steps) {
        if (!longest.count(step.name))
            order.push_back(step.name);
        double &worst = longest[step.name];
        if (step.quit) {
            probe.focus();
            const Clock::time_point start = Clock::now();
            probe.sendKeys(step.keys);
            if (!probe.waitForEnd(30000)) {
                std::fprintf(stderr, "x11_freeze_probe: %s did not end\n", program[0]);
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return 1;
            }
            worst = msSince(start);
            gone[step.name] = probe.windowGoneAt() == Clock::time_point()
                ? worst
                : std::chrono::duration<double, std::milli>(probe.windowGoneAt() - start).count();
            continue;
        }
        probe.focus();
        probe.sendKeys(step.keys);
        const double freeze = probe.probeFor(step.ms);
        if (std::getenv("FREEZE_PROBE_VERBOSE"))
            std::fprintf(stderr, "%s %s: %.1f ms\n", step.name.c_str(), step.keys.c_str(), freeze);
        worst = std::max(worst, freeze);
        if (probe.ended()) {
            std::fprintf(stderr, "x11_freeze_probe: %s ended during \"%s\"\n", program[0],
                step.name.c_str());
            return 1;
        }
    }
    for (const std::string &name : order) {
        if (gone.count(name))
            std::printf("%s %.1f %.1f\n", name.c_str(), gone[name], longest[name]);
        else
            std::printf("%s %.1f\n", name.c_str(), longest[name]);
    }
    // Whatever the actions left unsaved is not asked about: the program is stopped.
    if (!probe.ended()) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    XCloseDisplay(display);
    return 0;
}
