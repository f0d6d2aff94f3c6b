// Lock annotations for Clang's thread-safety analysis (-Wthread-safety): a lock type is a
// capability, a field names the lock that guards it, a function names the locks it needs held,
// takes or lets go of, and Clang checks every use at compile time. Under other compilers the
// macros are empty and the code means the same.
//
// Ownership, threads, failures: none; the macros only attach attributes, with no run-time effect.
// The lock types to use with them are in kernel/mutex.h.
#pragma once

#if defined(__clang__)
#define OU_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define OU_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are locks; `name` ("mutex") is how the warnings call them.
#define OU_CAPABILITY(name) OU_THREAD_ANNOTATION(capability(name))
// On a class: an RAII object that holds what its constructor acquired until it is destroyed.
#define OU_SCOPED_CAPABILITY OU_THREAD_ANNOTATION(scoped_lockable)

// On a field or global: read and written only while `x` is held.
#define OU_GUARDED_BY(x) OU_THREAD_ANNOTATION(guarded_by(x))
// On a pointer field or global: what it points to is read and written only while `x` is held
// (the pointer itself is not guarded).
#define OU_PT_GUARDED_BY(x) OU_THREAD_ANNOTATION(pt_guarded_by(x))

// On a lock: the order in which locks are taken (checked with -Wthread-safety-beta only).
#define OU_ACQUIRED_BEFORE(...) OU_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define OU_ACQUIRED_AFTER(...) OU_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On a function: the caller holds these locks (exclusively / shared) and still holds them after.
#define OU_REQUIRES(...) OU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define OU_REQUIRES_SHARED(...) OU_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// On a function: the caller must not hold these locks (the function takes them itself).
#define OU_EXCLUDES(...) OU_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: it returns holding these locks; without arguments, on a member of a lock or
// scoped class: the object itself.
#define OU_ACQUIRE(...) OU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define OU_ACQUIRE_SHARED(...) OU_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// On a function: it returns having released these locks (same default as OU_ACQUIRE).
#define OU_RELEASE(...) OU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define OU_RELEASE_SHARED(...) OU_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define OU_RELEASE_GENERIC(...) OU_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// On a function returning bool: it holds the locks exactly when it returns the first argument.
#define OU_TRY_ACQUIRE(...) OU_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define OU_TRY_ACQUIRE_SHARED(...) OU_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))

// On a function: after it returns the analysis takes `x` as held by the caller. For facts the
// analysis cannot derive (two expressions naming the same lock); the function should check them.
#define OU_ASSERT_CAPABILITY(x) OU_THREAD_ANNOTATION(assert_capability(x))
#define OU_ASSERT_SHARED_CAPABILITY(x) OU_THREAD_ANNOTATION(assert_shared_capability(x))
// On a function returning a lock (an accessor): the lock it returns is `x`.
#define OU_RETURN_CAPABILITY(x) OU_THREAD_ANNOTATION(lock_returned(x))

// On a function: not analysed. Only where the analysis cannot follow a correct pattern (a lock
// taken in one callback and released in another), with a comment saying why.
#define OU_NO_THREAD_SAFETY_ANALYSIS OU_THREAD_ANNOTATION(no_thread_safety_analysis)
