// Leaks on purpose. The sanitizer build runs it with the suppressions CI
// uses: a leak made by our own code must still end the process with an error.
#include <cstdio>

namespace {

int* volatile g_kept = nullptr;

__attribute__((noinline)) void leakOfOurs() {
    g_kept = new int[48];
    g_kept[0] = 1;
    g_kept = nullptr;
}

}  // namespace

int main() {
    leakOfOurs();
    std::puts("leaked 192 bytes");
    return 0;
}
