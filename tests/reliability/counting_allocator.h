// A replacement of operator new and, through the linker's --wrap, of malloc
// and calloc in the test program, which counts allocations while armed and
// makes the n-th of them fail, and refuses any single request above a limit.
#ifndef ORVEK_TESTS_RELIABILITY_COUNTING_ALLOCATOR_H
#define ORVEK_TESTS_RELIABILITY_COUNTING_ALLOCATOR_H

namespace orvek::test::allocator {

// Starts counting from 0; the n-th allocation from now fails (0: none does).
void Arm(long failAt);
// Stops counting; returns the allocations made while armed.
long Disarm();
// Whether the armed fault has struck.
bool Struck();

// Requests above largest bytes are refused from now on (0: any size is
// served). Oversized() tells whether one came since the last ResetOversized.
void RefuseAbove(unsigned long long largest);
bool Oversized();
void ResetOversized();

// The test's own bookkeeping: allocations in its scope are neither counted
// nor failed.
class Unarmed {
public:
    Unarmed();
    ~Unarmed();
    Unarmed(const Unarmed&) = delete;
    Unarmed& operator=(const Unarmed&) = delete;

private:
    bool m_wasArmed;
};

}  // namespace orvek::test::allocator

#endif
