// Activation functions of the neural-network layers. Each takes the layer (not read) so that a
// layer can keep any of them, or one of its own, behind one function pointer.
#pragma once

using LActivationFunction = double (*)(const void* layer, double x);

double ActivationIdentity(const void* layer, double x);
// x above 0, else 0 (NaN gives 0).
double ActivationReLU(const void* layer, double x);
// 0 for x of 0 or less, else the smaller of x and 6 (NaN gives 0).
double ActivationReLU6(const void* layer, double x);
// (e - 1/e) / (1/e + e) with e = exp(x); saturates at +/-1 where exp overflows.
double ActivationTanh(const void* layer, double x);
