// Must not compile: a table whose rows have no debug form and no names of
// their own (a struct ported from a value-parameterised suite, say). Its test
// expects the compiler to say that runner::Row names them instead.
#include "runner/check.h"
#include "runner/table_cases.h"

struct Port {
    const char* text;
    bool valid;
};

const Port ports[] = {{"22", true}, {"0", false}};
TESTRUN_TABLE_CASE(judges_ports, ports, port) { CHECK(port.text != nullptr); }
