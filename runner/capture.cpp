#include "runner/capture.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "runner/case_context.h"

namespace runner::capture {

namespace {

std::atomic<bool> stray_to_stderr{false};

// Unbuffered, so that it holds no state shared between threads: every
// write is routed at once to the writing thread's buffer or to the console.
class RoutingBuf final : public std::streambuf {
public:
    RoutingBuf(std::streambuf* original, std::streambuf* stray_alternative)
        : original_(original), stray_alternative_(stray_alternative) {}

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        char c = traits_type::to_char_type(ch);
        return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const CaseContext* context = current_case();
        if (context && context->capture) {
            context->capture->append(std::string_view(s, static_cast<std::size_t>(n)));
            return n;
        }
        std::streambuf* target = original_;
        if (!context && stray_alternative_ && stray_to_stderr.load(std::memory_order_relaxed))
            target = stray_alternative_;
        std::streamsize written = target->sputn(s, n);
        target->pubsync();  // keep the order with report lines, which are written unbuffered
        return written;
    }

    int sync() override {
        const CaseContext* context = current_case();
        return context && context->capture ? 0 : original_->pubsync();
    }

private:
    std::streambuf* original_;
    std::streambuf* stray_alternative_;
};

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::cout.flush();
        // Leaked on purpose: they must outlive every writer.
        std::streambuf* err = std::cerr.rdbuf();
        std::cout.rdbuf(new RoutingBuf(std::cout.rdbuf(), err));
        std::cerr.rdbuf(new RoutingBuf(err, nullptr));
        std::clog.rdbuf(new RoutingBuf(std::clog.rdbuf(), nullptr));
    });
}

void set_stray_output_to_stderr(bool to_stderr) { stray_to_stderr.store(to_stderr, std::memory_order_relaxed); }

}  // namespace runner::capture
