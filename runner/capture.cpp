#include "runner/capture.h"

#include <atomic>
#include <iostream>
#include <locale>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

#include "runner/case_context.h"

namespace runner::capture {

namespace {

std::atomic<bool> stray_to_stderr{false};

// Unbuffered, so that it holds no state shared between threads: every
// write is routed at once to the writing thread's buffer or to the console.
class RoutingBuf final : public std::streambuf {
public:
    RoutingBuf(std::streambuf* console, std::streambuf* stray_alternative)
        : console_(console), stray_alternative_(stray_alternative) {}

    // The console buffer can be replaced while other threads write through
    // this one (std::ios::sync_with_stdio(false) destroys the old one).
    void set_console(std::streambuf* console) { console_.store(console); }

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        CaseContext* context = current_case();
        if (context && context->capture_output(std::string_view(s, static_cast<std::size_t>(n)))) return n;
        std::streambuf* target = console_.load();
        // A thread that carries a case writes here only when the case's
        // output is not captured or the case has ended: it is no case's own.
        const bool stray = !context || context->carried;
        if (stray && stray_alternative_ && stray_to_stderr.load(std::memory_order_relaxed))
            target = stray_alternative_;
        std::streamsize written = target->sputn(s, n);
        target->pubsync();  // keep the order with report lines, which are written unbuffered
        return written;
    }

    int sync() override {
        const CaseContext* context = current_case();
        return context && (context->capture || context->output_shared) ? 0 : console_.load()->pubsync();
    }

private:
    std::atomic<std::streambuf*> console_;
    std::streambuf* stray_alternative_;
};

// A stream as it was before the first case, and the buffer that routes it.
struct Routed {
    std::ostream* stream;
    RoutingBuf* routing;
    std::ios_base::fmtflags flags;
    char fill;
    std::streamsize precision;
    std::locale locale;
    std::ostream* tie;
    // The library's own buffer has been made the console (libstdc++ puts one
    // on the stream once, when the streams are unsynced from C's).
    std::atomic<bool> library_buffer_adopted{false};
};

// Leaked on purpose: they must outlive every writer.
std::vector<Routed>* routed = nullptr;

// What a buffer holds back and has not written yet, taken out of it through
// the buffer's own protected interface (member pointers named in a derived
// class may be used on any buffer).
struct PutArea : std::streambuf {
    static std::string take(std::streambuf& buffer) {
        char* from = (buffer.*&PutArea::pbase)();
        char* to = (buffer.*&PutArea::pptr)();
        if (!from || to <= from) return {};
        std::string pending(from, to);
        (buffer.*&PutArea::pbump)(-static_cast<int>(to - from));
        return pending;
    }
};

// Whether the standard library may have put buffers of its own on the
// streams. libstdc++'s std::ios::sync_with_stdio(false) destroys the
// buffers the routing wrote to and puts its own on the streams; asking it
// with `true` changes nothing there, since only a request to unsync acts.
// Other libraries keep the buffers, so every buffer found on a stream there
// is a case's own.
#if defined(__GLIBCXX__)
bool streams_unsynced() { return !std::ios::sync_with_stdio(true); }
#else
bool streams_unsynced() { return false; }
#endif

// Taken while a library's buffer is made the console, which two cases'
// threads may find at once.
std::mutex adopting;

void reset(Routed& r, bool unsynced, bool only_case_in_flight) {
    std::ostream& s = *r.stream;
    if (s.rdbuf() != r.routing && unsynced && !r.library_buffer_adopted.load()) {
        // The first buffer found on the stream since the library unsynced
        // it is the library's (its flag changes before the buffers do, so
        // it is taken only once it is there). It is the console now, and
        // what the case wrote since the library put it there is still held
        // in it: it belongs to the case.
        std::lock_guard lock(adopting);
        if (std::streambuf* replaced = s.rdbuf(); replaced != r.routing && !r.library_buffer_adopted.load()) {
            CaseContext* context = current_case();
            if (context && (context->capture || context->output_shared))
                context->capture_output(PutArea::take(*replaced));
            r.routing->set_console(replaced);
            s.rdbuf(r.routing);
            r.library_buffer_adopted.store(true);
        }
    } else if (s.rdbuf() != r.routing && only_case_in_flight) {
        // A buffer that a case put there (to read what it prints) and left
        // behind. It is never written to by the routing nor read: it may be
        // gone with its case. While other cases run it may be theirs,
        // swapped in for a while, and stays.
        s.rdbuf(r.routing);
    }
    if (s.exceptions() != std::ios_base::goodbit) s.exceptions(std::ios_base::goodbit);
    if (s.rdstate() != std::ios_base::goodbit) s.clear();
    if (s.flags() != r.flags) s.flags(r.flags);
    if (s.fill() != r.fill) s.fill(r.fill);
    if (s.width() != 0) s.width(0);
    if (s.precision() != r.precision) s.precision(r.precision);
    if (s.getloc() != r.locale) s.imbue(r.locale);
    if (s.tie() != r.tie) s.tie(r.tie);
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::cout.flush();
        // Unsynced already: the buffers on the streams are the library's.
        const bool unsynced = streams_unsynced();
        auto* err = new RoutingBuf(std::cerr.rdbuf(), nullptr);
        auto* out = new RoutingBuf(std::cout.rdbuf(), err);
        auto* log = new RoutingBuf(std::clog.rdbuf(), nullptr);
        routed = new std::vector<Routed>(3);
        std::size_t i = 0;
        for (auto [stream, routing] : {std::pair<std::ostream*, RoutingBuf*>{&std::cout, out}, {&std::cerr, err},
                                       {&std::clog, log}}) {
            stream->rdbuf(routing);
            Routed& r = (*routed)[i++];
            r.stream = stream;
            r.routing = routing;
            r.flags = stream->flags();
            r.fill = stream->fill();
            r.precision = stream->precision();
            r.locale = stream->getloc();
            r.tie = stream->tie();
            r.library_buffer_adopted.store(unsynced);
        }
    });
}

void set_stray_output_to_stderr(bool to_stderr) { stray_to_stderr.store(to_stderr, std::memory_order_relaxed); }

void reset_streams(bool only_case_in_flight) {
    if (!routed) return;
    const bool unsynced = streams_unsynced();
    for (Routed& r : *routed) reset(r, unsynced, only_case_in_flight);
}

}  // namespace runner::capture
