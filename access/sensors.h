// Named readings kept up to date by the processor families: temperatures in degrees
// Celsius and powers in watts, with the raw register value and the extremes seen.
#pragma once

class CSensor {
public:
    enum : int { kTemperature = 0x200, kPower = 0x1000 };

    virtual ~CSensor() = default;
    CSensor(const CSensor&) = delete;
    CSensor& operator=(const CSensor&) = delete;

    // Whether the current value is a reading.
    virtual int IsValid() { return value_ > 0.0f ? 1 : 0; }
    // Nothing calls these.
    virtual void Reset() {}
    virtual void Refresh() {}

    // Stores a reading; with update set, a valid one also moves the minimum and maximum.
    void SetValue(float value, int update);

    char* GetName() { return name_; }
    const char* GetName() const { return name_; }
    int GetCode() const { return code_; }
    int GetRawValue() const { return rawValue_; }
    void SetRawValue(int raw) { rawValue_ = raw; }
    float GetValue() const { return value_; }
    float GetSpareValue() const { return spareValue_; }
    float GetMinimum() const { return minimum_; }
    float GetMaximum() const { return maximum_; }

    static constexpr int kNameSize = 256;
    static constexpr float kNoReading = -4294967296.0f;

protected:
    CSensor(int code, float value) : code_(code), value_(value) {}

private:
    char name_[kNameSize] = {};
    int code_;
    int rawValue_ = -1;
    float spareValue_ = -1.0f;
    float value_;
    float minimum_ = 4294967296.0f;
    float maximum_ = -4294967296.0f;
};

class CTemperatureSensor : public CSensor {
public:
    explicit CTemperatureSensor(int index) : CSensor(kTemperature + (index & 0xFF), kNoReading) {}
    // Only the sentinel is no reading; 0 and below are temperatures too.
    int IsValid() override { return GetValue() > kNoReading ? 1 : 0; }

    float GetOffset() const { return offset_; }
    void SetOffset(float offset) { offset_ = offset; }

private:
    float offset_ = 0.0f;
};

class CPowerSensor : public CSensor {
public:
    explicit CPowerSensor(int index) : CSensor(kPower + (index & 0xFF), -1.0f) {}
    // Rounds toward zero below 0, so -0.6 W counts and -1 W does not.
    int IsValid() override;
};
