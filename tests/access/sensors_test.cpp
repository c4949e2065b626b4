// Sensor readings, their validity and the extremes they keep.
#include <gtest/gtest.h>

#include "access/sensors.h"

namespace {

TEST(Sensors, StartWithoutAReading) {
    CTemperatureSensor t(3);
    CPowerSensor p(0x101);
    // The index is added to a base for the kind: 0x200 + 3 = 0x203, and 0x1000 + (0x101 & 0xFF) =
    // 0x1001.
    EXPECT_EQ(t.GetCode(), 0x203);
    EXPECT_EQ(p.GetCode(), 0x1001);  // the index keeps its low byte
    for (CSensor* s : {static_cast<CSensor*>(&t), static_cast<CSensor*>(&p)}) {
        EXPECT_STREQ(s->GetName(), "");
        EXPECT_EQ(s->GetRawValue(), -1);
        EXPECT_EQ(s->GetSpareValue(), -1.0f);
        // The extremes start crossed, at plus and minus 2^32, so the first valid reading replaces
        // both.
        EXPECT_EQ(s->GetMinimum(), 4294967296.0f);
        EXPECT_EQ(s->GetMaximum(), -4294967296.0f);
        EXPECT_EQ(s->IsValid(), 0);
    }
    // The value that means "no reading" differs by kind: -2^32 for temperature, -1 for power.
    EXPECT_EQ(t.GetValue(), -4294967296.0f);
    EXPECT_EQ(t.GetOffset(), 0.0f);
    EXPECT_EQ(p.GetValue(), -1.0f);
}

struct ValidityCase {
    bool temperature;
    float value;
    int valid;
};

// Validity is an exact match with the kind's sentinel, not a test of sign: power of -0.6 is valid
// while -1.0 is not.
TEST(Sensors, OnlyTheSentinelsAreNoReading) {
    const ValidityCase cases[] = {
        {true, 0.0f, 1},   {true, -12.5f, 1}, {true, 98.0f, 1},  {true, -4294967296.0f, 0},
        {false, -0.6f, 1}, {false, 0.0f, 1},  {false, 61.2f, 1}, {false, -1.0f, 0},
    };
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.temperature ? "temperature " : "power ") << c.value);
        CTemperatureSensor t(0);
        CPowerSensor p(0);
        CSensor& s = c.temperature ? static_cast<CSensor&>(t) : static_cast<CSensor&>(p);
        s.SetValue(c.value, 1);
        EXPECT_EQ(s.IsValid(), c.valid);
        EXPECT_EQ(s.GetValue(), c.value);
        // A valid first reading is both extremes; an invalid one leaves them alone.
        EXPECT_EQ(s.GetMinimum(), c.valid ? c.value : 4294967296.0f);
        EXPECT_EQ(s.GetMaximum(), c.valid ? c.value : -4294967296.0f);
    }
}

TEST(Sensors, KeepTheLowestAndHighestValidReading) {
    CTemperatureSensor t(0);
    // The minimum goes 45, 45, 38, 38 and the maximum 45, 52.5, 52.5, 52.5.
    for (float v : {45.0f, 52.5f, 38.0f, 41.0f}) t.SetValue(v, 1);
    EXPECT_EQ(t.GetMinimum(), 38.0f);
    EXPECT_EQ(t.GetMaximum(), 52.5f);
    t.SetValue(-4294967296.0f, 1);  // a lost reading
    t.SetValue(90.0f, 0);           // a value stored without update
    // The value changes even without update, while the maximum stays at 52.5.
    EXPECT_EQ(t.GetValue(), 90.0f);
    EXPECT_EQ(t.GetMinimum(), 38.0f);
    EXPECT_EQ(t.GetMaximum(), 52.5f);
}

}  // namespace
