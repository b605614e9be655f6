#pragma once

#include "HttpResponse.h"
#include "SensorClient.h"

#include <QString>

namespace t7k5::web {

// What came of a sensor client's call that did not give what it asked, as a status and a text: the line
// lost or busy 503, no answer 504, an address where something answers already 409, any other failure (a
// refusal, a damaged reply, a read-back that differs from the value written, with both values) 502.
HttpResponse CallFailure(const SensorResult& result, const QString& what);

} // namespace t7k5::web
