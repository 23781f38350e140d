import React from "react";
export function Greeting({ name }: { name: string }) {
  return <div className="hello">Hello, {name}</div>;
}
