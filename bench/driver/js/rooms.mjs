// The benchmark peer for the driver's `rooms`: matrix-js-sdk's initial sync into its default
// in-memory store, then one line per room (id, tab, name).
//   node rooms.mjs HOMESERVER_URL USER_ID ACCESS_TOKEN
import { ClientEvent, SyncState, createClient } from "matrix-js-sdk";
import { logger } from "matrix-js-sdk/lib/logger.js";

const [baseUrl, userId, accessToken] = process.argv.slice(2);
if (!accessToken) {
  process.stderr.write("usage: node rooms.mjs HOMESERVER_URL USER_ID ACCESS_TOKEN\n");
  process.exit(2);
}
// The SDK's info lines would go to stdout among the rooms.
logger.setLevel("warn");

const client = createClient({ baseUrl, userId, accessToken, deviceId: "BENCHJS" });
client.on(ClientEvent.Sync, (state, _prev, data) => {
  if (state === SyncState.Prepared) {
    client.stopClient();
    const lines = client.getRooms().map((r) => `${r.roomId}\t${r.name}\n`).join("");
    process.stdout.write(lines, () => process.exit(0));
  } else if (state === SyncState.Error) {
    process.stderr.write(`sync failed: ${data?.error?.message ?? "unknown"}\n`);
    process.exit(1);
  }
});
await client.startClient({ initialSyncLimit: 30 });
