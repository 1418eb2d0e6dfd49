// What an idle second of the program costs in heap allocations: none. The program ticks all day,
// and a tick that allocates takes the heap's lock and its bookkeeping every second for nothing.
// This executable alone replaces the global allocation functions to count their calls; every
// other test executable and the program keep the runtime's own.
#include "TavrinFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> Allocations{0};

void* Allocate(std::size_t size) {
    ++Allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++Allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++Allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace {

// The program's two windows with both timers ticking through the real loop, as the main block
// runs them, on a clock that stands still: no break falls due, every tick is an idle one.
struct IdleTicks : LiveTavrinFixture {
    // The allocations made while the loop runs until the main timer has ticked `count` more
    // times, each with the overlay's own step beside it.
    long AllocationsOver(int count) {
        int overlaySteps = 0;
        const auto step = overlay->tmrBackground->OnTimer;
        overlay->tmrBackground->OnTimer = [&](TObject* sender) {
            step(sender);
            ++overlaySteps;
        };
        const long before = Allocations;
        const int until = ticks + count;
        const bool ticked = PumpUntil([&] { return ticks >= until && overlaySteps >= count; },
                                      std::chrono::seconds(count * 10));
        const long made = Allocations - before;
        overlay->tmrBackground->OnTimer = step; // its own copy: the count is taken already
        EXPECT_TRUE(ticked) << "the timers did not tick";
        return made;
    }
};

constexpr int Ticks = 4;

} // namespace

// The counting itself: an allocation made in the test's own scope is seen.
TEST(Allocations, AreCounted) {
    const long before = Allocations;
    const auto block = std::make_unique<String>(100, L'x');
    EXPECT_GE(Allocations - before, 2) << "the object and its text";
}

// With no break up, a tick reads the clocks and compares them: it keeps nothing new.
TEST_F(IdleTicks, WithTheOverlayHiddenAllocateNothing) {
    ASSERT_TRUE(FirstTickDone());
    ASSERT_TRUE(NextTick()); // the first break is in the hint and the loop is idle
    ASSERT_FALSE(overlay->Visible());
    EXPECT_EQ(AllocationsOver(Ticks), 0);
    EXPECT_FALSE(overlay->Visible());
}

// A self-closing break on the screen: each second the countdown's label reads one less, and the
// main timer goes on with its due test. Neither needs the heap for it once the break is up; a
// count that runs on below zero behind the hidden overlay needs it no more.
TEST_F(IdleTicks, WithACountdownRunningAllocateNothing) {
    for (const bool shown : {true, false}) {
        Options().chkUseButton->SetChecked(false);
        Options().spnDisplayMessageSeconds->SetValue(shown ? 600 : 1);
        ASSERT_TRUE(FirstTickDone());
        main->ShowBreakScreen();
        ASSERT_TRUE(NextTick()); // the first countdown step is taken
        ASSERT_TRUE(NextTick());
        ASSERT_EQ(overlay->Visible(), shown);
        const int count = overlay->CountDownSecs;
        EXPECT_EQ(AllocationsOver(Ticks), 0) << (shown ? "shown" : "hidden");
        EXPECT_LT(overlay->CountDownSecs, count) << "the count runs";
        EXPECT_EQ(overlay->lblClose->Caption(), Texts::Countdown(overlay->CountDownSecs));
        EXPECT_EQ(overlay->Visible(), shown);
        overlay->Close();
    }
}
