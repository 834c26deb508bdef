#ifndef ORVEK_TESTS_EXT_NO_RTTI_CALLBACK_H
#define ORVEK_TESTS_EXT_NO_RTTI_CALLBACK_H

#include "orvek/orvek.h"

namespace orvek::test {

// An IKTCallback2 from a translation unit built with -fno-rtti; events counts
// the events that reach it.
IKTCallback* NewNoRttiCallback(int& events);
void DeleteNoRttiCallback(IKTCallback* callback);

}  // namespace orvek::test

#endif
