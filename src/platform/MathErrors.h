#pragma once

// The class library's floating-point exceptions, for code that must report what the processor would trap.

#include "Exceptions.h"

KV_DECLARE_EXCEPTION(EMathError, Exception)
KV_DECLARE_EXCEPTION(EZeroDivide, EMathError)

inline constexpr const char* SZeroDivide = "Floating point division by zero";
