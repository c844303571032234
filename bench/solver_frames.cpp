// solver_frames.cpp - milliseconds a simulated frame (step_velocity +
// step_density) at the instruction-set levels this build has, on the seeded
// scenes of scenes.hpp, with no benchmark library: the same program runs
// natively and, in a WebAssembly build, under node, so the two can be
// compared on one machine (bench/wasm_vs_native.sh runs them alternately).
//
//   solver_frames [LEVEL|best|all] [ROUNDS] [FRAMES]
//
// Every frame starts from the scene's developed state (restored outside the
// timed region). Prints one line a scene and level: the mean over ROUNDS
// (default 5) rounds of FRAMES (default 40) frames and the best round, in
// milliseconds a frame of the process's CPU time (steadier than wall time on
// a shared machine; under node the whole process's, whose compiler threads
// are idle after the warm-up).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include "fluid.hpp"
#include "globals_copy.hpp"
#include "kernels.hpp"
#include "scenes.hpp"

namespace {

using fluid::detail::Isa;

#if defined(__EMSCRIPTEN__)
// Emscripten's process clocks are wall time; node has the real one.
EM_JS(double, cpu_ms, (), {
    const t = process.cpuUsage();
    return (t.user + t.system) / 1000;
});
#else
double cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}
#endif

double frame_ms(const reference::State& start, int frames) {
    double total = 0.0;
    for (int n = 0; n < frames; ++n) {
        test_support::load_globals(start);
        const double t0 = cpu_ms();
        fluid::step_velocity(fluid::time_step);
        fluid::step_density(fluid::diffusion_rate, fluid::time_step);
        total += cpu_ms() - t0;
    }
    return total / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "best";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int frames = argc > 3 ? std::atoi(argv[3]) : 40;
    if (rounds < 1 || frames < 1) {
        std::fprintf(stderr, "usage: solver_frames [LEVEL|best|all] [ROUNDS] [FRAMES]\n");
        return 2;
    }
    std::vector<Isa> levels;
    for (Isa level : fluid::detail::all_isas) {
        if (!fluid::detail::isa_available(level)) continue;
        if (which == "all" || which == fluid::detail::isa_name(level) ||
            (which == "best" && level == fluid::detail::best_isa())) {
            levels.push_back(level);
        }
    }
    if (levels.empty()) {
        std::fprintf(stderr, "solver_frames: level %s not available\n", which.c_str());
        return 2;
    }
    for (bench::Kind kind : {bench::walls, bench::painted, bench::dense}) {
        const reference::State& start = bench::scene(kind);
        for (Isa level : levels) {
            fluid::detail::force_isa(level);
            frame_ms(start, 2);  // warm-up: caches, and the engine's compiler under node
            double sum = 0.0, best = 0.0;
            for (int r = 0; r < rounds; ++r) {
                const double ms = frame_ms(start, frames);
                sum += ms;
                if (r == 0 || ms < best) best = ms;
            }
            std::printf("%s %s mean %.4f best %.4f ms\n", bench::kind_names[kind],
                        fluid::detail::isa_name(level), sum / rounds, best);
        }
    }
    fluid::detail::force_isa(fluid::detail::best_isa());
    return 0;
}
