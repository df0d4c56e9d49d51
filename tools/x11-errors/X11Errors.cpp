#include "tools/x11-errors/X11Errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace velk::tools {

namespace {

struct ErrorRecord {
    std::mutex mutex;
    int count = 0;
    std::string last;
    std::set<std::pair<int, int>> reportedKinds;  // (error code, request code)
};

ErrorRecord& record()
{
    static ErrorRecord instance;
    return instance;
}

std::atomic<bool> reportErrors { true };

// "BadWindow (invalid Window parameter) from X_QueryTree". Both texts come from Xlib's local error
// database: no request to the server, which an error handler must not make.
std::string describe(Display* display, const XErrorEvent& event)
{
    char error[128] = {};
    XGetErrorText(display, event.error_code, error, sizeof error);
    char request[64] = {};
    const std::string code = std::to_string(event.request_code);
    XGetErrorDatabaseText(display, "XRequest", code.c_str(), ("request " + code).c_str(), request, sizeof request);
    return std::string(error) + " from " + request;
}

int recordError(Display* display, XErrorEvent* event)
{
    const std::string text = describe(display, *event);
    ErrorRecord& r = record();
    const std::lock_guard<std::mutex> lock(r.mutex);
    ++r.count;
    r.last = text;
    if (r.reportedKinds.insert({ event->error_code, event->request_code }).second && reportErrors)
        std::fprintf(stderr, "X error (ignored): %s\n", text.c_str());
    return 0;
}

} // namespace

void keepRunningOnXErrors(bool report)
{
    reportErrors = report;
    static const bool installed = [] {
        // Threads as in JUCE's stand-alone applications; must come before any other Xlib call.
        XInitThreads();
        XSetErrorHandler(recordError);
        return true;
    }();
    (void) installed;
}

int xErrorCount()
{
    ErrorRecord& r = record();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.count;
}

std::string lastXError()
{
    ErrorRecord& r = record();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return r.last;
}

} // namespace velk::tools
