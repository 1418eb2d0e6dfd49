// Time stamps of the start-up's steps, for the footprint benchmark's step build alone, which
// defines TAVRIN_START_STEPS. Everywhere else each call is empty and compiles to nothing.
//
// The step build keeps a performance-counter reading per step in memory and writes them all,
// once, when the message loop takes its first timer message: a second after the first wait,
// so writing them costs start-up nothing. The file is the one named by the environment
// variable TAVRIN_START_STEPS; without it nothing is written.
#pragma once

#ifdef TAVRIN_START_STEPS
#include <windows.h>

#include <cstdio>
#endif

#ifdef TAVRIN_START_STEPS

namespace StartStepsDetail {
struct TStamp {
    const char* step;
    unsigned value; // the message taken, for the loop's steps
    LONGLONG at;
};
struct TRecord {
    TStamp stamps[64];
    int count = 0;
    bool done = false;
};
inline TRecord& Record() {
    static TRecord record;
    return record;
}
inline void Write() {
    TRecord& r = Record();
    r.done = true;
    wchar_t name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TAVRIN_START_STEPS", name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Written to a second name and moved, so that a reader never sees half of it.
    wchar_t part[MAX_PATH + 8];
    wsprintfW(part, L"%s.part", name);
    FILE* file = _wfopen(part, L"w");
    if (!file)
        return;
    std::fprintf(file, "frequency\t0\t%lld\n", frequency.QuadPart);
    for (int i = 0; i < r.count; ++i)
        std::fprintf(file, "%s\t%u\t%lld\n", r.stamps[i].step, r.stamps[i].value, r.stamps[i].at);
    std::fclose(file);
    MoveFileExW(part, name, MOVEFILE_REPLACE_EXISTING);
}
} // namespace StartStepsDetail

// The step named has just been done.
inline void StartStep(const char* step, unsigned value = 0) {
    StartStepsDetail::TRecord& r = StartStepsDetail::Record();
    if (r.done || r.count == static_cast<int>(sizeof(r.stamps) / sizeof(r.stamps[0])))
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    r.stamps[r.count++] = {step, value, now.QuadPart};
}

// The message loop took this message from the queue; the first timer message ends the record.
inline void StartStepMessageTaken(unsigned message) {
    if (StartStepsDetail::Record().done)
        return;
    StartStep("loop: took a message", message);
    if (message == WM_TIMER)
        StartStepsDetail::Write();
}

#else

inline void StartStep(const char*, unsigned = 0) {}
inline void StartStepMessageTaken(unsigned) {}

#endif
