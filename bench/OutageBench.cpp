// Connections a class makes at a service that is gone, minute by minute: each client's IM channel
// (libnim.so's own waits, NimTimings: doubling from 1 s to 5 s, each drawn between half and all,
// then backed off) and its error page (5 s, backed off by the same RetryPolicy), with jitter from
// each client's own seed.
// What counts is the worst client of the third minute (goal: at most 6) and the class's rate at
// the service, against what the clients did before the policy (16 IM tries and 12 page loads a
// minute each, for ever).
//
//   bench_outage [clients] [minutes]        (defaults: 500 and 5)
#include "NimTimings.h"
#include "platform/RetryPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Ms = RetryPolicy::Ms;

} // namespace

int main(int argc, char* argv[])
{
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const int minutes = argc > 2 ? std::clamp(std::atoi(argv[2]), 3, 60) : 5;
    const RetryPolicy policy;
    const Ms end = std::chrono::minutes(minutes);
    std::vector<int> total(static_cast<std::size_t>(minutes), 0);
    std::vector<int> worst(static_cast<std::size_t>(minutes), 0);
    for (int client = 0; client < clients; ++client) {
        std::mt19937 random(static_cast<unsigned>(client) + 1);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<int> mine(static_cast<std::size_t>(minutes), 0);
        const auto count = [&](Ms at) {
            if (at < end) {
                ++mine[static_cast<std::size_t>(
                    std::chrono::duration_cast<std::chrono::minutes>(at).count())];
            }
        };
        const NimTimings timings;
        int step = timings.firstRetryMs;
        for (Ms im = 0ms; im < end;) {
            const double draw = unit(random);
            im += Ms(timings.RetryWaitMs(step, im.count(), draw, unit(random)));
            step = timings.NextStep(step);
            count(im);
        }
        for (Ms page = 0ms; page < end;) {
            page += policy.Wait(5s, page, unit(random));
            count(page);
        }
        for (std::size_t minute = 0; minute < mine.size(); ++minute) {
            total[minute] += mine[minute];
            worst[minute] = std::max(worst[minute], mine[minute]);
        }
    }
    std::printf("%d clients, a service gone for %d minutes: connections per client per minute\n", clients,
                minutes);
    std::printf("minute  mean   worst  the class, per second\n");
    for (std::size_t minute = 0; minute < total.size(); ++minute) {
        std::printf("%4zu  %6.1f  %5d  %8.1f\n", minute + 1, static_cast<double>(total[minute]) / clients,
                    worst[minute], static_cast<double>(total[minute]) / 60.0);
    }
    std::printf("before: 28 a minute per client for ever (%0.1f a second for the class)\n",
                clients * 28.0 / 60.0);
    const bool met = worst[2] <= 6;
    std::printf("goal: at most 6 in the third minute for every client: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
