// The lanes of the sound's block loops: doubles two at a time (the SSE2 of
// every x86-64 processor) or four at a time (AVX), each loop written once for
// both widths with the compilers' vector extensions, each lane the same
// operations in the same order as the scalar loop it stands for, so that
// either width gives the same bits:
//
//   template <int W> [[gnu::always_inline]] inline void loop(const double *in, double *out) {
//       zphLane<W> v;
//       std::memcpy(&v, in, sizeof v);
//       ...
//   }
//   void loopNarrow(const double *in, double *out) { loop<2>(in, out); }
//   ZPH_WIDE_LANES void loopWide(const double *in, double *out) { loop<4>(in, out); }
//   zphWideLanes() ? loopWide(in, out) : loopNarrow(in, out);
//
// Lanes stay inside the loops: a function that took or returned four lanes
// would pass them another way without AVX.
#pragma once

#include <cstdint>

template <int W>
struct zphLaneTypes;
template <>
struct zphLaneTypes<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(8)));
    typedef int16_t S __attribute__((vector_size(4)));
};
template <>
struct zphLaneTypes<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef int16_t S __attribute__((vector_size(8)));
};
template <int W>
using zphLane = typename zphLaneTypes<W>::D;

#if defined(__x86_64__) || defined(__i386__)
#define ZPH_WIDE_LANES [[gnu::target("avx")]]
#else
#define ZPH_WIDE_LANES
#endif

// Whether the four-lane loops run: where the processor has AVX, unless
// zphSetLaneWidth(2) said otherwise.
bool zphWideLanes();
// For tests of both widths: 2 keeps the loops at two lanes, 4 (as at start)
// lets them take four where the processor has AVX.
void zphSetLaneWidth(int width);
