// Starts a program on an X display and times, from outside, when its window is mapped and when
// its first frame is wholly on screen.
//
//   FirstFrameWatch PROGRAM [ARGUMENT...]     (on $DISPLAY)
//
// Prints "MAPPED_MS FIRST_DRAWN_MS WHOLE_FRAME_MS", each counted from the moment before the
// program is started, then ends the program with SIGTERM. The times come from the X server's own
// events, seen by a second client: MapNotify of the first top-level window the program maps, and
// the Damage extension's reports of every rectangle drawn into that window. The first frame is
// on screen when the rectangles drawn since the map cover the whole window: the server has then
// put every pixel of it, whatever the program painted and in however many pieces it sent them.
// Exits with 1 when that does not happen within 20 seconds or the program ends first. Meant for a
// display without a window manager: a manager's frames are top-level windows too, and the first
// one mapped would be taken for the program's.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto giveUpAfter = std::chrono::seconds(20);
constexpr auto endProgramWithin = std::chrono::seconds(5);

// Which pixels of a window have been drawn at least once.
class Coverage {
public:
    void Add(const xcb_rectangle_t& area, int width, int height) {
        if (width != m_width || height != m_height) {
            // A window that changed size starts over: its earlier pixels may no longer show.
            m_width = width;
            m_height = height;
            m_drawn.assign(static_cast<std::size_t>(width) * height, false);
            m_count = 0;
        }
        const int left = std::max(0, int{area.x});
        const int top = std::max(0, int{area.y});
        const int right = std::min(width, area.x + int{area.width});
        const int bottom = std::min(height, area.y + int{area.height});
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const std::size_t pixel = static_cast<std::size_t>(y) * width + x;
                if (!m_drawn[pixel]) {
                    m_drawn[pixel] = true;
                    ++m_count;
                }
            }
        }
    }

    bool Whole() const { return m_width > 0 && m_count == std::size_t(m_width) * m_height; }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<bool> m_drawn;
    std::size_t m_count = 0;
};

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* message) {
    std::fprintf(stderr, "FirstFrameWatch: %s\n", message);
    std::exit(1);
}

void EndProgram(pid_t program) {
    kill(program, SIGTERM);
    const auto deadline = Clock::now() + endProgramWithin;
    while (waitpid(program, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
            return;
        }
        usleep(10000);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2)
        Fail("usage: FirstFrameWatch PROGRAM [ARGUMENT...]");
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection))
        Fail("cannot open the display");
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (damage == nullptr || !damage->present)
        Fail("the X server has no Damage extension");
    // A client has to agree on the version before it may use the extension.
    std::free(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const uint8_t damageNotify = damage->first_event + XCB_DAMAGE_NOTIFY;

    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootEvents);
    // A round trip: the server reports to us from here on.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const Clock::time_point started = Clock::now();
    const pid_t program = fork();
    if (program < 0)
        Fail("cannot start the program");
    if (program == 0) {
        close(xcb_get_file_descriptor(connection));
        execvp(argv[1], argv + 1);
        _exit(127);
    }

    // Each top-level window gets a damage object when it is created, before it can be drawn.
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    std::optional<xcb_window_t> window;
    double mapped = 0;
    double firstDrawn = 0;
    Coverage coverage;
    bool whole = false;
    const auto deadline = started + giveUpAfter;
    while (!whole) {
        if (Clock::now() > deadline) {
            EndProgram(program);
            Fail("no whole frame within 20 seconds");
        }
        if (waitpid(program, nullptr, WNOHANG) == program)
            Fail("the program ended before its first frame was on screen");
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&descriptor, 1, 100);
        while (!whole) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                xcb_poll_for_event(connection), &std::free);
            if (!event) {
                if (xcb_connection_has_error(connection))
                    Fail("lost the display");
                break;
            }
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
                if (created->parent != root)
                    continue;
                const xcb_damage_damage_t id = xcb_generate_id(connection);
                xcb_damage_create(connection, id, created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                xcb_flush(connection);
                watched.emplace(created->window, id);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
                if (!window && watched.contains(map->window)) {
                    window = map->window;
                    mapped = MillisecondsSince(started);
                }
            } else if (type == damageNotify) {
                const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
                if (!window || drawn->drawable != *window)
                    continue;
                if (firstDrawn == 0)
                    firstDrawn = MillisecondsSince(started);
                coverage.Add(drawn->area, drawn->geometry.width, drawn->geometry.height);
                whole = coverage.Whole();
            }
        }
    }
    const double wholeFrame = MillisecondsSince(started);
    EndProgram(program);
    std::printf("%.1f %.1f %.1f\n", mapped, firstDrawn, wholeFrame);
    xcb_disconnect(connection);
    return 0;
}
