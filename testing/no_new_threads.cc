// Loaded with LD_PRELOAD into a program under test: every thread the program
// asks for is refused with EAGAIN, as a system that has run out of threads
// (or a service at its task limit) refuses it. Lets a test reach the paths
// where the media library cannot start its threads.
#include <pthread.h>

#include <cerrno>

extern "C" int pthread_create(pthread_t* /*thread*/, const pthread_attr_t* /*attributes*/,
                              void* (* /*start*/)(void*), void* /*argument*/) {
  return EAGAIN;
}
