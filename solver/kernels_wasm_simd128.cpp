// kernels_wasm_simd128.cpp - the kernel set built for WebAssembly SIMD, 4
// doubles per vector, each vector two WebAssembly vectors of 128 bits (the
// loop overhead and the obstacle tests, per vector, are then shared by
// four cells: faster than a vector of two).
#define LANES 4
#define KERNEL_NAMESPACE wasm_simd128
#define KERNEL_WASM 1
#include "kernels_impl.hpp"

namespace fluid::detail {

const KernelSet kernels_wasm_simd128 = wasm_simd128::kernel_set;

}  // namespace fluid::detail
