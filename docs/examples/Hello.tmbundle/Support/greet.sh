greet() {
  printf "Hello, %s!" "$1"
}
