// kernels_wasm_simd128.cpp - the kernel set built for WebAssembly SIMD
// (128 bits), 2 doubles per vector.
#define LANES 2
#define KERNEL_NAMESPACE wasm_simd128
#define KERNEL_WASM 1
#include "kernels_impl.hpp"

namespace fluid::detail {

const KernelSet kernels_wasm_simd128 = wasm_simd128::kernel_set;

}  // namespace fluid::detail
