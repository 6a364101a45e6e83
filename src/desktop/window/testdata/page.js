// Tells the test over the bridge that the page has loaded and painted its first frame.
function methodId(name) {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(name)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}
const socket = new WebSocket(`ws://${location.host}/bridge`);
socket.onopen = () => {
  requestAnimationFrame(() => {
    socket.send(JSON.stringify({
      type: "call",
      id: "1",
      method: methodId("dravo/api.WindowTest.Loaded"),
      args: [document.title],
    }));
  });
};
