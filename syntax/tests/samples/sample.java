package demo;

public class Counter {
    // the running total
    private int total = 0;
    public void add(int n) { total += n; System.out.println("added"); }
}
