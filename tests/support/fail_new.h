// Makes operator new fail on the calling thread, to reach the out-of-memory paths of code that
// allocates through the standard library (strings, vectors, objects). Record buffers have their own
// hook, RecordAllocFailAfter.
//
// The test executable replaces the global allocation functions (fail_new.cpp); they behave as the
// standard ones unless a FailNewAfter is alive on the thread.
#ifndef NQSERVICE_TESTS_SUPPORT_FAIL_NEW_H_
#define NQSERVICE_TESTS_SUPPORT_FAIL_NEW_H_

namespace NQService::testing_support {

// While alive, the calling thread's allocations are counted: after `skip` of them succeed, the next
// `count` fail (std::bad_alloc, or null from the nothrow forms); later ones succeed again.
//
// Allocations made while the data proxy stand-in is on the call stack are neither counted nor
// failed: the real proxy is a C library whose calls never throw, so a failure there would test the
// stand-in, not the service. Other threads are not affected. Not nestable.
class FailNewAfter {
 public:
  explicit FailNewAfter(int skip, int count = 1);
  ~FailNewAfter();
  FailNewAfter(const FailNewAfter&) = delete;
  FailNewAfter& operator=(const FailNewAfter&) = delete;

  // Failures handed out so far.
  int failures() const;
};

}  // namespace NQService::testing_support

#endif  // NQSERVICE_TESTS_SUPPORT_FAIL_NEW_H_
