/*
 * Passes answers on to the connection, and drops them once the connection object has been
 * destroyed.
 */
#include "http_reply.h"

#include "http_connection.h"

HttpReply::HttpReply(HttpConnection* connection) : m_connection(connection)
{
}

void HttpReply::send(const HttpAnswer& answer) const
{
    if (m_connection)
        m_connection->send(answer);
}

bool HttpReply::isOpen() const
{
    return m_connection && !m_connection->isAnswered();
}
