/* Edge coverage for g++-built fuzz targets. g++ instruments each edge with a
 * call to __sanitizer_cov_trace_pc, which libFuzzer no longer serves; the link
 * wraps that call to this function, which bumps an 8-bit counter chosen by the
 * caller's address in a table registered with libFuzzer. */
#include <stddef.h>
#include <stdint.h>

void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* stop);

enum { counterCount = 1 << 16 };
static uint8_t counters[counterCount];
static uintptr_t pcTable[2 * counterCount]; /* (pc, flags) pairs; a slot number stands in for the pc */

__attribute__((constructor)) static void registerCounters(void) {
  for (size_t i = 0; i < counterCount; ++i) {
    pcTable[2 * i] = i + 1;
    pcTable[2 * i + 1] = 0;
  }
  __sanitizer_cov_8bit_counters_init(counters, counters + counterCount);
  __sanitizer_cov_pcs_init(pcTable, pcTable + 2 * counterCount);
}

void __wrap___sanitizer_cov_trace_pc(void) {
  const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
  counters[(pc ^ (pc >> 16)) & (counterCount - 1)]++;
}

/* g++ also reports floating-point comparisons, which libFuzzer ignores. */
void __sanitizer_cov_trace_cmpf(float a, float b) { (void)a; (void)b; }
void __sanitizer_cov_trace_cmpd(double a, double b) { (void)a; (void)b; }
