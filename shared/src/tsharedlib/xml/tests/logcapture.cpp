/*
 * Supplies the log4cxx class registration that goes with the capture appender's declaration.
 */
#include "logcapture.h"

namespace testlog {
IMPLEMENT_LOG4CXX_OBJECT(CaptureAppender)
}
