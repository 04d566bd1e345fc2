// Number rules used everywhere a value is wrapped, rounded, clamped or shown as text.
#include "core/util/number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sv {

// The result takes the sign of n, unlike %: mod(-13, 12) is -1 + 12 = 11, and mod(25, 12) is 1.
int mod(int a, int n) {
    int r = a % n;
    return (r != 0 && ((r < 0) != (n < 0))) ? r + n : r;
}

double mod(double a, double n) {
    double r = std::fmod(a, n);
    return (r != 0 && ((r < 0) != (n < 0))) ? r + n : r;
}

// Halves go toward positive infinity: 2.5 gives 3, -2.5 gives -2.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

// Decimals outside 0..6 are clamped to that range; 3.14159 with 2 gives floor(314.159 + 0.5) / 100
// = 3.14.
double roundDecimals(double x, int decimals) {
    static constexpr double SCALES[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double scale = SCALES[std::clamp(decimals, 0, 6)];
    return roundHalfUp(x * scale) / scale;
}

// A NaN fails the first comparison and so yields lo.
double clamp(double x, double lo, double hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

// Note 69 gives 440 Hz, and each 12 notes double it: 81 gives 880.
double mtof(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Gives the text JavaScript's String(number) would. Traced: 123.45 has digits "12345" with n = 3
// and gives "123.45"; 0.000001 has n = -5 and gives "0.000001"; 1.5e-7 has n = -6 and gives
// "1.5e-7".
std::string numText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    if (x == 0) return "0";

    // Shortest round-trip digits in scientific form: d.ddde±x
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    auto e = sci.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (sci[i] != '.') digits += sci[i];
    int exp10 = std::atoi(sci.c_str() + e + 1); // value = 0.d1d2... * 10^(exp10 + 1)
    int k = static_cast<int>(digits.size());
    int n = exp10 + 1;

    std::string out;
    // The four cases: an integer padded with zeros, a decimal point inside the digits, leading
    // zeros after "0.", and exponent form beyond 21 integer digits or 6 leading zeros.
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(-n, '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 >= 0) ? "e+" : "e-";
        out += std::to_string(std::abs(n - 1));
    }
    return neg ? "-" + out : out;
}

// Mimics JavaScript's toFixed, which switches to numText from 1e21 upward.
std::string fixedText(double x, int digits) {
    if (std::isnan(x)) return "NaN";
    if (std::abs(x) >= 1e21) return numText(x);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    std::string s(buf);
    // printf rounds exact binary halves to even; toFixed rounds them up in magnitude.
    char more[512];
    std::snprintf(more, sizeof more, "%.*f", digits + 30, x);
    std::string exact(more);
    auto dot = exact.find('.');
    size_t cut = digits > 0 ? dot + 1 + digits : dot;
    std::string tail = exact.substr(digits > 0 ? cut : dot + 1);
    // The digits past the cut are exactly 5 followed by zeros only when the value is a true half.
    // A half step is then added away from zero before printing again: 0.125 to 2 digits prints
    // "0.12", and 0.13 prints "0.13".
    if (!tail.empty() && tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos) {
        double step = std::pow(10.0, -digits);
        std::snprintf(buf, sizeof buf, "%.*f", digits, x + (x < 0 ? -step / 2 : step / 2));
        s = buf;
    }
    // A result that rounds to zero drops its minus sign, so "-0.00" becomes "0.00".
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

} // namespace sv
