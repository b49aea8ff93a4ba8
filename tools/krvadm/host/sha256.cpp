/*
 * Digests the bytes in a single OpenSSL call and spells each as two hex digits, 64 characters in
 * all; a failed digest gives an empty string.
 */
#include "host/sha256.h"

#include <openssl/evp.h>

#include <fmt/format.h>

namespace krvadm {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < length; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

} // namespace krvadm
