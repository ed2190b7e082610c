// Emoji verification on the peer's side, driven by its sync loop. PEER_VERIFY is "accept" (the
// other device asks, we accept) or "start" (we ask PEER_OTHER_USER's device PEER_OTHER_DEVICE);
// PEER_SAS "mismatch" makes the peer reject the emoji, anything else confirms them.
// Lines on stdout: CROSS_SIGNING_READY, REQUESTED, REQUEST <phase>, EMOJI <names>,
// DONE device=<verified>, CANCELLED <code>.
import * as sdk from "@matrix-org/matrix-sdk-crypto-wasm";

export function verifier(machine, call, sendOne, say) {
  const mode = process.env.PEER_VERIFY;
  const otherUser = process.env.PEER_OTHER_USER;
  const otherDevice = process.env.PEER_OTHER_DEVICE;
  const mismatch = process.env.PEER_SAS === "mismatch";
  const seen = new Set();
  const once = (key) => !seen.has(key) && seen.add(key);
  let requested = false;
  let tracked = false;

  async function bootstrap() {
    const requests = await machine.bootstrapCrossSigning(true);
    if (requests.uploadKeysRequest) await sendOne(requests.uploadKeysRequest);
    await call("POST", "/_matrix/client/v3/keys/device_signing/upload", requests.uploadSigningKeysRequest.body);
    await call("POST", "/_matrix/client/v3/keys/signatures/upload", requests.uploadSignaturesRequest.body);
    say("CROSS_SIGNING_READY");
  }

  async function request() {
    const user = new sdk.UserId(otherUser);
    const device = await machine.getDevice(user, new sdk.DeviceId(otherDevice));
    if (!device) return;
    const [, out] = await device.requestVerification([sdk.VerificationMethod.SasV1]);
    await sendOne(out);
    requested = true;
    say("REQUESTED");
  }

  async function step() {
    if (!mode) return;
    if (!tracked) {
      // The other party's device keys are needed to check its MAC.
      await machine.updateTrackedUsers([new sdk.UserId(otherUser)]);
      tracked = true;
      return;
    }
    if (mode === "start" && !requested) await request();
    for (const req of machine.getVerificationRequests(new sdk.UserId(otherUser))) {
      const id = req.flowId;
      if (once(`seen ${id}`)) say(`REQUEST ${req.phase()}`);
      if (req.phase() === sdk.VerificationRequestPhase.Requested && !req.weStarted() && mode === "accept") {
        const out = req.accept();
        if (out) await sendOne(out);
      }
      if (req.phase() === sdk.VerificationRequestPhase.Ready && req.weStarted() && once(`start ${id}`)) {
        const started = await req.startSas();
        if (started) await sendOne(started[1]);
      }
      const sas = req.getVerification();
      if (sas instanceof sdk.Sas && !sas.isCancelled()) {
        if (!sas.weStarted() && !sas.hasBeenAccepted() && once(`sas ${id}`)) await sendOne(sas.accept());
        const emoji = sas.emoji();
        if (emoji && once(`emoji ${id}`)) {
          say(`EMOJI ${emoji.map((e) => e.description).join(",")}`);
          if (mismatch) await sendOne(sas.cancelWithCode("m.mismatched_sas"));
          else for (const out of await sas.confirm()) await sendOne(out);
        }
      }
      if (req.isDone() && once(`done ${id}`)) {
        const device = await machine.getDevice(new sdk.UserId(otherUser), new sdk.DeviceId(otherDevice));
        say(`DONE device=${device && device.isVerified()}`);
      }
      if (req.isCancelled() && once(`cancel ${id}`)) say(`CANCELLED ${req.cancelInfo.cancelCode()}`);
    }
  }

  return { bootstrap, step };
}
