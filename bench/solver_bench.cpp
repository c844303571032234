// solver_bench.cpp - one simulated frame (step_velocity + step_density) of
// the vectorised solver at each instruction-set level against the literal
// reference kernels, on the three seeded scenes of scenes.hpp (the literal
// kernels skip the most work in the dense one).
//
// Every iteration starts from the same developed state (restored outside the
// timed region), so all runs time the same work. After the runs the
// reference/fast ratios are printed; speed never fails a run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fluid.hpp"
#include "globals_copy.hpp"
#include "kernels.hpp"
#include "ratio_reporter.hpp"
#include "reference_solver.hpp"
#include "scenes.hpp"

namespace {

using bench::Kind;
using bench::kind_names;
using bench::scene;
using fluid::cell_index;
using fluid::detail::Isa;

void fast_frame(benchmark::State& state, Kind kind, Isa level) {
    const reference::State& start = scene(kind);
    if (fluid::detail::force_isa(level) != level) {
        state.SkipWithError("instruction set not supported by this CPU");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        test_support::load_globals(start);
        state.ResumeTiming();
        fluid::step_velocity(fluid::time_step);
        fluid::step_density(fluid::diffusion_rate, fluid::time_step);
        benchmark::DoNotOptimize(fluid::density[cell_index(64, 64)]);
    }
    fluid::detail::force_isa(fluid::detail::best_isa());
}

void reference_frame(benchmark::State& state, Kind kind) {
    const reference::State& start = scene(kind);
    auto s = std::make_unique<reference::State>();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(s.get(), &start, sizeof start);
        state.ResumeTiming();
        reference::step_velocity(*s, fluid::viscosity, fluid::time_step);
        reference::step_density(*s, fluid::diffusion_rate, fluid::time_step);
        benchmark::DoNotOptimize(s->density[cell_index(64, 64)]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of five runs each: the machine may be shared, and a ratio of
    // single runs swings with whatever else is running.
    std::vector<Isa> levels;
    for (Isa level : fluid::detail::all_isas) {
        if (fluid::detail::isa_available(level)) levels.push_back(level);
    }
    for (Kind kind : {bench::walls, bench::painted, bench::dense}) {
        const std::string name = kind_names[kind];
        benchmark::RegisterBenchmark((name + "/reference").c_str(), reference_frame, kind)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        for (Isa level : levels) {
            const std::string fast = name + "/fast/" + fluid::detail::isa_name(level);
            benchmark::RegisterBenchmark(fast.c_str(), fast_frame, kind, level)
                ->Unit(benchmark::kMicrosecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    }
    benchmark::Initialize(&argc, argv);
    // CPU time: steadier than wall time on a shared machine.
    bench::RatioReporter reporter(bench::RatioReporter::Clock::cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string kind : kind_names) {
        for (Isa level : levels) {
            const std::string label = "speed-up " + kind + " " + fluid::detail::isa_name(level);
            reporter.print_ratio(label.c_str(), kind + "/reference",
                                 kind + "/fast/" + fluid::detail::isa_name(level));
        }
    }
    return 0;
}
