#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_query.h"
#include "platform/storage/sqlite/exchange_repository.h"

namespace dravo::sqlite {
namespace {

constexpr std::string_view kPrepareMessages = "platform.sqlite.error.prepare-write-messages";
constexpr std::string_view kWriteMessage = "platform.sqlite.error.write-message-exchange";
constexpr std::string_view kGetMessages = "platform.sqlite.error.get-messages-exchange";
constexpr std::string_view kReadMessage = "platform.sqlite.error.read-message-exchange";
constexpr std::string_view kIterateMessages = "platform.sqlite.error.iterate-messages-exchange";
constexpr std::string_view kSaveStream = "platform.sqlite.error.save-connection-summary";

constexpr int kDefaultLimit = 200;
constexpr int kMaxLimit = 1000;

std::unexpected<l10n::Error> Wrapped(l10n::Error cause, std::string_view key,
                                     l10n::Args args = {}) {
  return std::unexpected(l10n::Error::Wrap(std::move(cause), std::string(key), std::move(args)));
}

}  // namespace

l10n::Result<void> ExchangeRepository::SaveMessages(const base::Context& ctx,
                                                    const std::vector<traffic::Message>& messages) {
  if (messages.empty()) return {};
  return db_->WithTransaction(ctx, [&](Transaction& tx) -> l10n::Result<void> {
    // The first stored copy of a message wins; saving a list again changes nothing.
    auto insert = tx.Prepare(
        "INSERT INTO exchange_messages (exchange_id, sequence, direction, kind, size, offset_ms, "
        "body, truncated) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (exchange_id, sequence) DO "
        "NOTHING");
    if (!insert) return Wrapped(insert.error(), kPrepareMessages);
    for (const auto& m : messages) {
      insert->Bind(1, m.exchange_id.String())
          .Bind(2, m.sequence)
          .Bind(3, m.direction.String())
          .Bind(4, m.kind.String())
          .Bind(5, m.size)
          .Bind(6, static_cast<double>(m.offset) / 1e6)
          .Bind(8, m.truncated ? 1 : 0);
      if (m.body.empty()) {
        insert->Bind(7, Null{});
      } else {
        insert->Bind(7, Blob{m.body});
      }
      if (auto done = insert->Run(); !done) {
        return Wrapped(
            done.error(), kWriteMessage,
            {{"sequence", std::to_string(m.sequence)}, {"exchange", m.exchange_id.String()}});
      }
    }
    return {};
  });
}

l10n::Result<std::vector<traffic::Message>> ExchangeRepository::Messages(
    const base::Context& ctx, const traffic::ID& id, std::int64_t after_sequence, int limit) {
  const l10n::Args args{{"exchange", id.String()}};
  if (limit < 1 || limit > kMaxLimit) limit = kDefaultLimit;
  auto connection = db_->Acquire(ctx);
  if (!connection) return Wrapped(connection.error(), kGetMessages, args);
  auto statement = connection->Prepare(
      "SELECT exchange_id, sequence, direction, kind, size, offset_ms, body, truncated FROM "
      "exchange_messages WHERE exchange_id = ? AND sequence > ? ORDER BY sequence LIMIT ?");
  if (!statement) return Wrapped(statement.error(), kGetMessages, args);
  statement->BindAll(id.String(), after_sequence, limit);
  std::vector<traffic::Message> out;
  for (bool first = true;; first = false) {
    auto row = statement->Step();
    if (!row) return Wrapped(row.error(), first ? kGetMessages : kIterateMessages, args);
    if (!*row) break;
    RowReader r(*statement);
    traffic::Message m;
    m.exchange_id = traffic::ID(r.Text(0));
    m.sequence = r.Int(1);
    m.direction = traffic::MessageDirection(r.Text(2));
    m.kind = traffic::MessageKind(r.Text(3));
    m.size = r.Int(4);
    m.offset = static_cast<std::int64_t>(r.Real(5) * 1e6);
    m.body = r.Bytes(6);
    m.truncated = r.Flag(7);
    if (r.error()) return Wrapped(*r.error(), kReadMessage, args);
    out.push_back(std::move(m));
  }
  return out;
}

l10n::Result<bool> ExchangeRepository::SaveStream(const base::Context& ctx, const traffic::ID& id,
                                                  const traffic::Stream& stream) {
  auto done = db_->Exec(ctx,
                        "UPDATE exchanges SET stream_messages_in = ?, stream_messages_out = ?, "
                        "stream_bytes_in = ?, stream_bytes_out = ?, stream_duration_ms = ? WHERE "
                        "id = ?",
                        stream.messages_in, stream.messages_out, stream.bytes_in, stream.bytes_out,
                        static_cast<double>(stream.duration) / 1e6, id.String());
  if (!done) return Wrapped(done.error(), kSaveStream);
  return *done > 0;
}

}  // namespace dravo::sqlite
