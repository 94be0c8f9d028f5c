import "./core.js";
console.log("app");
