#include "platform/crypto/secure_random.h"

#include <openssl/rand.h>

namespace platform {

QByteArray SecureRandom::bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // Handing out predictable bytes as key material is worse than stopping.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        qFatal("the system random source failed");
    return out;
}

} // namespace platform
