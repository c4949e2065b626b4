/*
 * Keeps a sensor's latest value and its extremes, which move only on readings IsValid accepts.
 */
#include "access/sensors.h"

#include "access/text.h"

void CSensor::SetValue(float value, int update) {
    value_ = value;
    if (update == 0 || IsValid() == 0) return;
    if (value_ > maximum_) maximum_ = value_;
    if (value_ < minimum_) minimum_ = value_;
}

int CPowerSensor::IsValid() { return RoundToInt(GetValue()) >= 0 ? 1 : 0; }
