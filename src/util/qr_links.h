#pragma once

#include <QString>

#include <optional>

// The short links that devices of one account hand each other in QR codes, and which of them a
// scanner takes. Prefixes are compared exactly as scanned, case included.

// What a QR scanner is opened for.
enum class QrScanMode {
    // A server-configuration link ("tavrik://").
    configLink,
    // A sign-in link of a device that wants to sign in ("tavrik-login://").
    loginNonce,
    // A hand-off link of a signed-in device ("tavrik-handoff://").
    handoff,
    // A server-configuration link or else a sign-in link.
    either,
    // Any link with a referral code that parseReferralCode finds.
    referralLink,
};

// The text a scanner in `mode` closes with for a scanned code: the text exactly as scanned, not
// trimmed; none when the mode does not take it and scanning goes on.
std::optional<QString> qrScanResult(QrScanMode mode, const QString& scanned);

// "tavrik-login://?n=" and the sign-in nonce as a query component: letters, digits and "-._~"
// stay, a space becomes "+", every other character its UTF-8 bytes as "%XX".
QString qrLoginLink(const QString& nonce);
// The nonce of a sign-in link, read back unchanged; none for another text, a link without a
// non-empty "n", or one whose escapes do not decode.
std::optional<QString> parseQrLoginNonce(const QString& text);

// "tavrik-handoff://" and the hand-off nonce exactly as the control plane gave it.
QString qrHandoffLink(const QString& nonce);
// The hand-off token of a hand-off link: what follows the prefix, trimmed; none for another text
// or when nothing is left.
std::optional<QString> parseHandoffToken(const QString& text);

// The referral code of a link, in upper case: its query parameter "ref", or else the path segment
// after the first segment "r"; 4 to 32 ASCII letters, digits, "_" or "-". None when the text is no
// URI or holds no such code; a malformed "ref" is not made up for by the path.
std::optional<QString> parseReferralCode(const QString& text);
