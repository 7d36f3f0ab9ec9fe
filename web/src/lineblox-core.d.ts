// The module Emscripten writes for the client core (web/wasm/bindings.cpp); the build
// points this name at the generated file.
declare module 'lineblox-core' {
  const createCore: (options: { wasmBinary: Uint8Array }) => Promise<unknown>;
  export default createCore;
}
