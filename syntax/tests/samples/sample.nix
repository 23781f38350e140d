# a package
{ pkgs ? import <nixpkgs> {} }:
let version = "1.0"; in
pkgs.stdenv.mkDerivation {
  pname = "demo";
  inherit version;
  doCheck = true;
}
