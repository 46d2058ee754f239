// Makes the page's pixquill.js from emscripten's two outputs: its script
// (the glue) and its WebAssembly, which goes inside the script gzipped and
// as base64, in `var pixquillWasm`: a page opened from file:// may not
// fetch a .wasm beside it, and gzip halves what the page weighs. The page's
// script unpacks it with the browser's DecompressionStream.
//   node pack.js GLUE.js MODULE.wasm OUT.js
"use strict";
const fs = require("node:fs");
const zlib = require("node:zlib");

const [glue, wasm, out] = process.argv.slice(2);
const packed = zlib.gzipSync(fs.readFileSync(wasm), { level: 9 }).toString("base64");
fs.writeFileSync(out, `var pixquillWasm="${packed}";\n${fs.readFileSync(glue, "utf8")}`);
