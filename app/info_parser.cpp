#include "app/info_parser.h"

int CInfoParser::Init(int* /*code*/) { return 0; }
int CInfoParser::Open(int* /*code*/) { return 0; }

int CInfoParser::GetCacheSize(int /*package*/, int /*level*/, int /*type*/, int* /*sizeKB*/) { return 0; }

int CInfoParser::GetCacheLineAndWays(int /*package*/, int /*level*/, int /*type*/, int* /*line*/,
                                     int* /*ways*/) {
    return 0;
}

int CInfoParser::GetMultipliers(int /*package*/, float* /*max*/, float* /*min*/, float* /*turbo*/) { return 0; }

float CInfoParser::GetClock(int /*package*/, int /*thread*/, float* /*multiplier*/) { return -1.0f; }

int CInfoParser::GetTurboState(int /*package*/, int* supported, int* enabled) {
    if (supported) *supported = 0;
    if (enabled) *enabled = 0;
    return 0;
}

float CInfoParser::MeasureClockIntel(int /*package*/, int /*thread*/, float* /*multiplier*/) { return -1.0f; }

float CInfoParser::GetClockFromPerfStatus(int /*package*/, int /*thread*/, float* /*multiplier*/) {
    return -1.0f;
}
