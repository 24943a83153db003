// The least work a report of CASE_COUNT passing cases needs: one thread
// created and joined per case, and the pretty report's text written as the
// runner writes it, one write per event (the name before the case runs,
// the result after it).
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void* empty_case(void*) { return nullptr; }

void put(const std::string& text) {
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(1);
}

}  // namespace

int main() {
    const char* text = std::getenv("CASE_COUNT");
    const unsigned long count = text ? std::strtoul(text, nullptr, 10) : 200;
    put("\nrunning " + std::to_string(count) + " tests\n");
    for (unsigned long i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "test case_%06lu ... ", i);
        put(name);
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
        if (pthread_create(&thread, &attr, empty_case, nullptr) != 0) return 1;
        pthread_attr_destroy(&attr);
        pthread_join(thread, nullptr);
        put("ok\n");
    }
    put("\ntest result: ok. " + std::to_string(count) +
        " passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
    return 0;
}
