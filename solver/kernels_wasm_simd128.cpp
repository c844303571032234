// kernels_wasm_simd128.cpp - the kernel set built for WebAssembly SIMD
// (128 bits), 2 doubles per vector.
#define LANES 2
#define KERNEL_NAMESPACE wasm_simd128
#define KERNEL_WASM 1
#include "kernels_impl.hpp"

namespace fluid::detail {

const KernelSet kernels_wasm_simd128 = wasm_simd128::kernel_set;

double wasm_simd128_quotient(double num, double den) {
    return wasm_simd128::divide_for_float(wasm_simd128::splat(num), wasm_simd128::splat(den),
                                          wasm_simd128::splat(1.0 / den))[0];
}

}  // namespace fluid::detail
