#pragma once
#include <QByteArray>

#include <array>

namespace tarn::app {

// One named parameter set: twelve texts, kept as the bytes that the archive
// holds (UTF-8 when this program wrote them).
class SettingParam {
public:
    enum Field : int {
        Name,
        Height,
        Width,
        XOffset,
        YOffset,
        Exposure,
        RedGain,
        GreenGain,
        BlueGain,
        PreviewW,
        PreviewH,
        Reserved,
        FieldCount
    };
    using Texts = std::array<QByteArray, FieldCount>;

    SettingParam() = default;
    explicit SettingParam(Texts texts) : texts_(std::move(texts)) {}

    const QByteArray& text(Field f) const { return texts_[f]; }
    void setText(Field f, QByteArray t) { texts_[f] = std::move(t); }
    const Texts& texts() const { return texts_; }
    QString name() const;
    // The text as a signed integer the way the C library reads it: leading
    // blanks, optional sign, digits; anything else gives 0.
    long long number(Field f) const;

    bool operator==(const SettingParam&) const = default;

private:
    Texts texts_;
};

}  // namespace tarn::app
