#pragma once

// The CPU time the whole process has spent, in seconds: Qt's raster engine fills on worker threads, so the time a
// play costs is the process's, not the calling thread's. Reading the real clock is a system call of microseconds, so
// it is read at most once a millisecond per thread; between readings the last value stands.
double ProcessCpuSeconds();
